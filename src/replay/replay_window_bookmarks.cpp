// The bookmark side of the replay window: the list, adding, editing, deleting, jumping and
// saving bookmarks back into the recording.
#include "replay/replay_window.h"

#include "replay/replay_engine.h"
#include "replay/replay_port_view.h"
#include "replay/replay_timeline.h"

#include "ui/prompts.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

// Rebuilds the table and the timeline's marks from the document's list, so row order follows list
// order. Column 0 carries the bookmark id under Qt::UserRole, and the other methods find a row's
// bookmark by that id, not by its row number.
void ReplayWindow::refreshBookmarks()
{
    if (!m_document)
        return;
    const QList<ReplayBookmark> &list = m_document->bookmarks().list();
    m_timeline->setBookmarks(list);
    // Filling cells makes the table report changes, and onBookmarkEdited ignores them while this
    // is set. Otherwise a row with its new name but not yet its new note could be written back
    // with an empty or former note.
    m_refreshingBookmarks = true;
    m_bookmarkTable->setRowCount(int(list.size()));
    const bool withDate = spansDays();
    for (int row = 0; row < list.size(); ++row) {
        const ReplayBookmark &b = list.at(row);
        auto *time = new QTableWidgetItem(timeText(b.t, withDate));
        time->setData(Qt::UserRole, b.id);
        // Time and port stay read-only, matching the column < 2 test in onBookmarkEdited.
        time->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        auto *port = new QTableWidgetItem(b.port);
        port->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        auto *name = new QTableWidgetItem(b.name);
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        auto *note = new QTableWidgetItem(b.note);
        note->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        m_bookmarkTable->setItem(row, 0, time);
        m_bookmarkTable->setItem(row, 1, port);
        m_bookmarkTable->setItem(row, 2, name);
        m_bookmarkTable->setItem(row, 3, note);
    }
    m_refreshingBookmarks = false;
    refreshTitle();
}

// The row of a bookmark id, or -1.
static int rowOf(const QTableWidget *table, const QString &id)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *time = table->item(row, 0);
        if (time && time->data(Qt::UserRole).toString() == id)
            return row;
    }
    return -1;
}

void ReplayWindow::addBookmarkAt(long long tUs, const QString &port, bool showNow)
{
    if (!m_document)
        return;
    ReplayBookmarks &marks = m_document->bookmarks();
    const QString name = tr("Bookmark %1").arg(marks.nextId());
    // Kept by value, so b stays usable through the refresh below. With bookmarks shown up to
    // 5000000, one added at 3000000 is printed at once, while one at 6000000 is left for playback
    // to reach.
    const ReplayBookmark b = marks.add(tUs, port, name, QString());
    // Playback has passed t already: showBookmarksUpTo will not print it any more.
    if (marks.indexOf(b.id) >= 0 && showNow && m_bookmarksShownUpToUs >= tUs)
        showBookmarkLine(b);
    refreshBookmarks();
    // Looked up only after the refresh, because the new bookmark need not be in the last row.
    const int row = rowOf(m_bookmarkTable, b.id);
    if (row >= 0) {
        // Silences only the table's own signals; its selection model is a separate object and
        // still updates the highlight.
        const QSignalBlocker block(m_bookmarkTable);
        m_bookmarkTable->selectRow(row);
    }
    setStatus(tr("Bookmark %1 added at %2.").arg(name, timeText(tUs, spansDays())), kStatusMs);
}

// The bookmark takes the port of the pane that holds the keyboard focus, or an empty port when the
// focus is elsewhere.
void ReplayWindow::addBookmarkAtPlayhead()
{
    if (!m_document)
        return;
    QString port;
    const QWidget *focus = QApplication::focusWidget();
    for (int i = 0; i < m_views.size() && focus; ++i) {
        // Slots line up with the index's ports, and a slot is null until its port is first shown.
        ReplayPortView *v = m_views.at(i);
        if (v && (v == focus || v->isAncestorOf(focus))) {
            port = m_document->index().ports.at(i).id;
            break;
        }
    }
    addBookmarkAt(m_engine ? playheadUs() : 0, port, true);
}

void ReplayWindow::onBookmarkEdited(int row, int column)
{
    if (m_refreshingBookmarks || !m_document || column < 2)
        return;
    // Name and note are both read whichever was edited, since update takes the two together.
    const QTableWidgetItem *time = m_bookmarkTable->item(row, 0);
    const QTableWidgetItem *name = m_bookmarkTable->item(row, 2);
    const QTableWidgetItem *note = m_bookmarkTable->item(row, 3);
    if (!time)
        return;
    const QString id = time->data(Qt::UserRole).toString();
    if (!m_document->bookmarks().update(id, name ? name->text() : QString(),
                                        note ? note->text() : QString()))
        return;
    // The table is not rebuilt: the cell already shows the new text, and a rebuild would replace
    // items while their change is still being reported.
    m_timeline->setBookmarks(m_document->bookmarks().list());
    refreshTitle();
}

void ReplayWindow::jumpToBookmark(const ReplayBookmark &bookmark)
{
    if (!m_document)
        return;
    seekToPlayUs(bookmark.t);
    // Set after the seek, so this id is what the next step starts from.
    m_currentBookmarkId = bookmark.id;
    if (m_document->bookmarks().indexOf(bookmark.id) >= 0) {
        const int row = rowOf(m_bookmarkTable, bookmark.id);
        if (row >= 0) {
            const QSignalBlocker block(m_bookmarkTable);
            m_bookmarkTable->selectRow(row);
        }
    }
}

// Jumps to the bookmark after (or before) the playhead.
static void stepBookmark(ReplayWindow *w, const ReplayBookmarks &marks, qint64 p,
                         const QString &currentId, bool forward)
{
    // An empty or deleted id gives -1, and the step then goes by time alone. With A and B both at
    // 2000000, the playhead there and A current, ref is A, so B can follow; once the playhead
    // moves to 2500000, ref is empty.
    const int current = marks.indexOf(currentId);
    // The reference walks several bookmarks of one time one by one.
    const QString ref = current >= 0 && marks.list().at(current).t == p ? currentId : QString();
    const int i = forward ? marks.next(p, ref) : marks.previous(p, ref);
    if (i < 0) {
        w->setStatus(forward ? ReplayWindow::tr("No more bookmarks.")
                             : ReplayWindow::tr("No earlier bookmark."),
                     ReplayWindow::kStatusMs);
        return;
    }
    // Passes a copy, so the jump does not depend on a reference into the list.
    w->jumpToBookmark(ReplayBookmark(marks.list().at(i)));
}

void ReplayWindow::nextBookmark()
{
    if (m_document)
        stepBookmark(this, m_document->bookmarks(), m_engine ? playheadUs() : 0,
                     m_currentBookmarkId, true);
}

void ReplayWindow::previousBookmark()
{
    if (m_document)
        stepBookmark(this, m_document->bookmarks(), m_engine ? playheadUs() : 0,
                     m_currentBookmarkId, false);
}

QList<ReplayBookmark> ReplayWindow::selectedBookmarks() const
{
    QList<ReplayBookmark> picked;
    if (!m_document)
        return picked;
    const ReplayBookmarks &marks = m_document->bookmarks();
    const QModelIndexList rows = m_bookmarkTable->selectionModel()->selectedRows(0);
    for (const QModelIndex &row : rows) {
        // Ids no longer in the list are skipped.
        const int at = marks.indexOf(row.data(Qt::UserRole).toString());
        if (at >= 0)
            picked << marks.list().at(at);
    }
    // Selected rows come in no promised order, so the result is sorted.
    std::sort(picked.begin(), picked.end(), &ReplayBookmarks::lessThan);
    return picked;
}

void ReplayWindow::deleteSelectedBookmarks()
{
    if (!m_document)
        return;
    // Ids first: every removal renumbers the rows below it.
    QStringList ids;
    for (const QModelIndex &row : m_bookmarkTable->selectionModel()->selectedRows(0))
        ids << row.data(Qt::UserRole).toString();
    bool removed = false;
    // remove stands before the ||, so it runs for every id even after one has succeeded.
    for (const QString &id : std::as_const(ids))
        removed = m_document->bookmarks().remove(id) || removed;
    if (removed)
        refreshBookmarks();
}

// Returns true after a successful save. After a failure, quiet mode returns false without a
// prompt; otherwise the user may save a copy instead.
bool ReplayWindow::saveBookmarks()
{
    if (!m_document)
        return false;
    QString error;
    if (m_document->saveBookmarks(m_recordingPath, &error)) {
        refreshTitle();
        setStatus(tr("Bookmarks saved to %1.").arg(QDir::toNativeSeparators(m_document->path())),
                  kStatusMs);
        return true;
    }
    setStatus(error, kSaveErrorMs);
    if (m_quiet)
        return false;
    QMessageBox box(QMessageBox::Warning, tr("Save Bookmarks"), error, QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("replaySaveBookmarksBox"));
    QPushButton *copy = box.addButton(tr("Save a Copy..."), QMessageBox::AcceptRole);
    Prompts::instance().execDialog(&box);
    if (box.clickedButton() == copy)
        saveCopy();
    // saveCopy returns nothing, so the dirty flag decides: changes still unsaved after the prompt
    // mean false.
    return !m_document->bookmarks().dirty();
}
