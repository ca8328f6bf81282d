/*
 * Supplies the default Quick Settings layout and turns a stored layout into one that can be shown.
 * The static lists serve both as defaults and as the set of known ids; the readers filter the
 * stored lists against them, fill the gaps from them and leave the stored value unchanged.
 */
#include "settings/quick_settings_groups.h"

QStringList QuickSettingsGroups::defaultGroupOrder()
{
    return {QStringLiteral("connection"), QStringLiteral("receive"), QStringLiteral("send")};
}

// An id missing here counts as unknown: visibleFields() drops it even when a stored order names
// it.
QStringList QuickSettingsGroups::defaultFieldOrder(const QString &groupId)
{
    if (groupId == u"connection")
        return {QStringLiteral("baudRate"),    QStringLiteral("dataBits"),
                QStringLiteral("flowControl"), QStringLiteral("stopBits"),
                QStringLiteral("parity"),      QStringLiteral("indicatorLights")};
    if (groupId == u"receive")
        return {QStringLiteral("rxFormat"), QStringLiteral("rxAutoFeed"),
                QStringLiteral("rxDisplayTime")};
    if (groupId == u"send")
        return {QStringLiteral("txFormat"),    QStringLiteral("txLoop"),
                QStringLiteral("txAutoFeed"),  QStringLiteral("txTerminalEnter"),
                QStringLiteral("txChecksum"),  QStringLiteral("txDisplaySend"),
                QStringLiteral("txLocalEcho"), QStringLiteral("txLineByLine")};
    return {};
}

QStringList QuickSettingsGroups::defaultHiddenFields(const QString &groupId)
{
    if (groupId == u"connection")
        return {QStringLiteral("dataBits"), QStringLiteral("stopBits"), QStringLiteral("parity")};
    if (groupId == u"send")
        return {QStringLiteral("txDisplaySend"), QStringLiteral("txLocalEcho"),
                QStringLiteral("txLineByLine")};
    return {};
}

QStringList QuickSettingsGroups::effectiveHiddenFields(const QString &groupId) const
{
    // A lookup with value() could not tell a missing entry from an empty one: for "connection" the
    // first hides three fields, the second none.
    const auto it = hiddenFields.constFind(groupId);
    return it != hiddenFields.constEnd() ? *it : defaultHiddenFields(groupId);
}

bool QuickSettingsGroups::fieldVisible(const QString &groupId, const QString &fieldId) const
{
    return !effectiveHiddenFields(groupId).contains(fieldId);
}

QStringList QuickSettingsGroups::visibleFields(const QString &groupId) const
{
    const QStringList defaults = defaultFieldOrder(groupId);
    QStringList ordered;
    // For "receive", a stored rxDisplayTime, abc, rxDisplayTime leaves rxDisplayTime; the next
    // loop appends rxFormat and rxAutoFeed. Without a stored order this loop does nothing and the
    // default order results.
    for (const QString &field : fieldOrder.value(groupId)) {
        if (defaults.contains(field) && !ordered.contains(field))
            ordered << field;
    }
    for (const QString &field : defaults) {
        if (!ordered.contains(field))
            ordered << field;
    }
    const QStringList hidden = effectiveHiddenFields(groupId);
    QStringList shown;
    for (const QString &field : std::as_const(ordered)) {
        if (!hidden.contains(field))
            shown << field;
    }
    return shown;
}

QStringList QuickSettingsGroups::normalizedGroupOrder() const
{
    const QStringList known = defaultGroupOrder();
    QStringList order;
    // A stored order of send, abc, send gives send, connection, receive.
    for (const QString &group : groupOrder) {
        if (known.contains(group) && !order.contains(group))
            order << group;
    }
    for (const QString &group : known) {
        if (!order.contains(group))
            order << group;
    }
    return order;
}

QuickSettingsGroups QuickSettingsGroups::withResetRule() const
{
    // Resets the stored orders and hidden lists too, not just the three flags.
    if (!showConnection && !showReceive && !showSend)
        return QuickSettingsGroups{};
    return *this;
}
