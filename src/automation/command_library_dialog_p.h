#pragma once

// Helpers shared by the rooms of command_library_dialog (the library dialog, its Sequences
// page and the two editors); not for other files.

#include "app/prompts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <QVariant>

namespace commandlibrarydialog {

// The group and sequence lists stay narrow beside their tables.
constexpr int kListMaxWidth = 200;

// Asks for a name through the prompts; the answer trimmed, or empty when cancelled or blank.
inline QString askName(QWidget *parent, const QString &title, const QString &label,
                       const QString &proposed)
{
    bool ok = false;
    const QString answer =
        Prompts::instance().textInput(parent, title, label, QLineEdit::Normal, proposed, &ok);
    return ok ? answer.trimmed() : QString();
}

// A push button that never becomes the one Enter presses just because it has the focus.
inline QPushButton *sideButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

// Makes current the entry whose item data equals `value`, else the first entry.
inline void selectData(QComboBox *box, const QVariant &value)
{
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// Whole rows, one at a time, no editing in place, no row header.
inline void configureItemTable(QTableWidget *table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
}

// Row `row` made current and selected, limited to the table's rows (-1 counts as 0).
inline void selectRowWithin(QTableWidget *table, int row)
{
    if (table->rowCount() > 0)
        table->setCurrentCell(qBound(0, row, table->rowCount() - 1), 0);
}

} // namespace commandlibrarydialog
