#pragma once

// Helpers shared by the rooms of command_library_dialog (the library dialog, its Sequences
// page and the two editors); not for other files.

#include "ui/prompts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>

#include <functional>

class QFormLayout;
class QListWidget;
class QVBoxLayout;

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

// A side button with an object name, whose click runs `action` (with `context` alive).
QPushButton *actionButton(QWidget *page, const QString &text, const char *objectName,
                          QObject *context, std::function<void()> action);
// A column of a title, the list (narrow, taking the spare height) and rows of buttons.
QVBoxLayout *listColumn(QWidget *page, const QString &title, QListWidget *list,
                        const QList<QList<QPushButton *>> &rows);
// A column of a title and the table, which takes the spare height.
QVBoxLayout *tableColumn(QWidget *page, const QString &title, QTableWidget *table);
// A column of buttons, top-down, then a stretch.
QVBoxLayout *buttonColumn(const QList<QPushButton *> &buttons);
// A page of form rows without margins, for the step editor's kinds.
QFormLayout *formPage(QWidget **page);

// Refills a list with `texts`, keeping its current row where it still exists (no current
// row counts as row 0); `*rebuilding` is set meanwhile, so that its row notifications
// are ignored until the row is restored.
void refillList(QListWidget *list, const QStringList &texts, bool *rebuilding);

// `row` when it lies in 0 .. count - 1, else -1.
inline int rowWithin(int row, qsizetype count)
{
    return row >= 0 && row < count ? row : -1;
}

// Moves item `index` by `delta` places; returns its new index, or -1 when the item or the
// place lies outside the list and nothing moved.
template <typename T> int moveWithin(QList<T> *list, int index, int delta)
{
    const int target = index + delta;
    if (index < 0 || index >= list->size() || target < 0 || target >= list->size())
        return -1;
    list->move(index, target);
    return target;
}

} // namespace commandlibrarydialog
