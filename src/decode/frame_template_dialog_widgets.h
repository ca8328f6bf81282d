#pragma once

// Small widget helpers shared by the template editor's two source files (the form and the
// fields table with the test). Not part of any interface.

#include "decode/decoded_frame.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QList>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVariant>

namespace frametemplatedialog {

inline QSpinBox *spinBox(int min, int max, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(min, max);
    return box;
}

// Selects the first item whose data equals `value`, or the first item when none does.
inline void selectData(QComboBox *box, int value)
{
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// The four byte orders, with the values of Endian in order.
inline void fillEndians(QComboBox *box)
{
    box->addItem(QCoreApplication::translate("FrameTemplateDialog", "Big (AB CD)"), 0);
    box->addItem(QCoreApplication::translate("FrameTemplateDialog", "Little (DC BA)"), 1);
    box->addItem(QCoreApplication::translate("FrameTemplateDialog", "Word swap (CD AB)"), 2);
    box->addItem(QCoreApplication::translate("FrameTemplateDialog", "Byte swap (BA DC)"), 3);
}

// Fills the test's field tree: one top-level item per field, a deeper field indented by four
// spaces (one step, whatever its level), a wrong value in the error label's red.
inline void fillFieldTree(QTreeWidget *tree, const QList<DecodedField> &fields)
{
    tree->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(fields.size());
    for (const DecodedField &f : fields) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, f.level > 0 ? QStringLiteral("    ") + f.name : f.name);
        item->setText(1, f.value);
        if (f.error)
            item->setForeground(1, QBrush(QColor(0xD3, 0x2F, 0x2F)));
        items.append(item);
    }
    tree->addTopLevelItems(items);
}

} // namespace frametemplatedialog
