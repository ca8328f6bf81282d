// Find in recording: a search over the whole file in slices from a zero-interval timer,
// weighed against matching bookmark names, and the jump to the winner.
#include "replay/replay_window.h"

#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

// A non-null m_search marks a search as running. findInRecording builds the query and creates the
// search, timer ticks drive searchStep until a slice completes it, and finishSearch chooses where
// to jump. The query and direction stay in members because finishSearch needs them after the
// search object is gone. m_lastHit, valid while m_hasLastHit is set, is where a repeated find
// continues.
bool ReplayWindow::searchRunning() const
{
    return m_search != nullptr;
}

void ReplayWindow::findInRecording(bool backward)
{
    if (!m_document || !m_reader)
        return;
    // Cancelled before the input is checked, so an empty or rejected input also ends the previous
    // search.
    cancelSearch();
    if (m_findEdit->text().isEmpty()) {
        m_findEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString encoding = QStringLiteral("UTF-8");
    for (int i = 0; i < m_views.size(); ++i) {
        if (portShown(i) && m_views.at(i)) {
            encoding = m_views.at(i)->format().ReceiveEncoding;
            break;
        }
    }
    ReplayQuery query;
    query.caseSensitive = true;
    query.hex = false;
    query.rx = query.tx = query.notes = true;
    QString error;
    if (!ReplayQuery::fromInput(m_findEdit->text(), m_findHexBox->isChecked(), encoding, &query,
                                &error)) {
        setStatus(error, kStatusMs);
        return;
    }
    query.caseSensitive = m_findCaseBox->isChecked();
    for (int i = 0; i < m_shownPorts.size(); ++i) {
        if (m_shownPorts.at(i))
            query.ports.insert(i);
    }
    // A hit of a different query is no place to continue from, so the search then starts at the
    // playhead position. The rx, tx and notes flags need no comparison: they are set the same way
    // above for every search.
    if (query.bytes != m_lastQuery.bytes || query.text != m_lastQuery.text ||
        query.caseSensitive != m_lastQuery.caseSensitive || query.hex != m_lastQuery.hex ||
        query.ports != m_lastQuery.ports)
        m_hasLastHit = false;
    m_lastQuery = query;
    m_searchDirection =
        backward ? ReplaySearch::Direction::Backward : ReplaySearch::Direction::Forward;
    qint64 start = position();
    // After a hit starting at ordinal 40, forward starts from 41 so that the same hit is not found
    // again; backward passes 40 itself.
    if (m_hasLastHit)
        start = backward ? m_lastHit.startOrdinal : m_lastHit.startOrdinal + 1;
    std::unique_ptr<QIODevice> device = m_document->openDevice();
    if (!device) {
        setStatus(tr("%1 can no longer be read.").arg(QDir::toNativeSeparators(m_document->path())),
                  kStatusMs);
        return;
    }
    // The search takes over the device but only points at the document's index, so it must be
    // dropped before the document goes away.
    m_search = std::make_unique<ReplaySearch>(std::move(device), &m_document->index(), query, start,
                                              m_searchDirection);
    m_searchTimer->start();
    setStatus(tr("Searching the recording..."), 0);
}

void ReplayWindow::searchStep()
{
    if (!m_search) {
        m_searchTimer->stop();
        return;
    }
    if (!m_search->step(kSearchStepBytes)) {
        setStatus(tr("Searching the recording... %1%").arg(int(m_search->progress() * 100)), 0);
        return;
    }
    // The result is copied out before reset destroys the search, and searchRunning() is already
    // false when finishSearch jumps.
    const std::optional<ReplayHit> found = m_search->found();
    m_search.reset();
    m_searchTimer->stop();
    finishSearch(found);
}

void ReplayWindow::finishSearch(const std::optional<ReplayHit> &hit)
{
    if (!m_document)
        return;
    const qint64 reference = m_hasLastHit ? m_lastHit.t : playheadUs();
    const QList<ReplayBookmark> &marks = m_document->bookmarks().list();
    const QList<int> candidates =
        ReplaySearch::matchBookmarks(marks, m_lastQuery, &m_document->index());
    const bool forward = m_searchDirection == ReplaySearch::Direction::Forward;
    int bookmark = -1;
    // Relies on candidates in ascending time. With marks at 10, 20 and 30 and reference 25,
    // forward stops at 30, while backward keeps overwriting and ends with 20. The strict
    // comparisons skip a mark exactly at the reference.
    for (int c : candidates) {
        const qint64 t = marks.at(c).t;
        if (forward && t > reference) {
            bookmark = c;
            break;
        }
        if (!forward && t < reference)
            bookmark = c;
    }
    if (bookmark < 0 && !hit) {
        setStatus(tr("No more matches in the recording."), kStatusMs);
        return;
    }
    // Ties go to the hit.
    if (hit && (bookmark < 0 ||
                (forward ? hit->t <= marks.at(bookmark).t : marks.at(bookmark).t <= hit->t))) {
        jumpToHit(*hit);
        return;
    }
    const ReplayBookmark b = marks.at(bookmark);
    jumpToBookmark(b);
    setStatus(tr("Found in bookmark \"%1\".").arg(b.name), kStatusMs);
}

void ReplayWindow::jumpToHit(const ReplayHit &hit)
{
    m_seekingForHit = true;
    // One past the hit's last ordinal, so the position lands behind the whole match. The hit is
    // stored after the seek, so nothing the seek does can overwrite it.
    seekInternal(hit.endOrdinal + 1, -1);
    m_seekingForHit = false;
    m_lastHit = hit;
    m_hasLastHit = true;
    bool onOneLine = false;
    if (portShown(hit.port) && m_views.at(hit.port)) {
        ReplayHighlight h;
        h.bytes = m_lastQuery.bytes;
        h.text = m_lastQuery.text;
        h.hex = m_lastQuery.hex;
        h.note = hit.note;
        onOneLine = m_views.at(hit.port)->highlight(h);
    }
    const QString when = timeText(hit.t, spansDays());
    setStatus(onOneLine ? tr("Match at %1.").arg(when)
                        : tr("Match at %1 (split across lines on screen).").arg(when),
              kStatusMs);
}

void ReplayWindow::cancelSearch()
{
    // With nothing running this returns without touching the status, so findInRecording can call
    // it unconditionally.
    if (!m_search)
        return;
    m_search.reset();
    m_searchTimer->stop();
    setStatus(tr("Search cancelled."), kStatusMs);
}
